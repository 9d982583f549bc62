<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>SettingsDialog</name>
    <message>
        <source>附加功能</source>
        <translation>Additional options</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>执行</source>
        <translation>Execute</translation>
    </message>
    <message>
        <source>模组配置</source>
        <translation>Mudule</translation>
    </message>
    <message>
        <source>底座配置</source>
        <translation>Base</translation>
    </message>
    <message>
        <source>电压检测</source>
        <translation>Testing</translation>
    </message>
    <message>
        <source>固件升级</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source> 系统更新</source>
        <translation> Update</translation>
    </message>
    <message>
        <source>采样触发阈值</source>
        <translation>SRThreshold</translation>
    </message>
    <message>
        <source>远端偏移量</source>
        <translation>Offset_PositionToDisatance</translation>
    </message>
    <message>
        <source>角度修正 </source>
        <translation>AngleCorrectForRunPositive </translation>
    </message>
    <message>
        <source>距离修正值</source>
        <translation>CentroidCorrect</translation>
    </message>
    <message>
        <source>采样频率</source>
        <translation>SampleRate</translation>
    </message>
    <message>
        <source>雷达老化</source>
        <translation>Ageing</translation>
    </message>
    <message>
        <source>抗强光干扰</source>
        <translation>Flag_SN_Deal</translation>
    </message>
    <message>
        <source>角度修正方向</source>
        <translation>AngleCorrectForRunInversion</translation>
    </message>
    <message>
        <source>数据协议版本</source>
        <translation>ProtocolVersion</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baudrate</translation>
    </message>
    <message>
        <source>抗镜面干扰</source>
        <translation>Flag_GN_Deal</translation>
    </message>
    <message>
        <source> 角度修正标志</source>
        <translation> FlagAngleCorrectForDistance</translation>
    </message>
    <message>
        <source>通讯阈值(153600)</source>
        <translation>ComTheshlod(153600)</translation>
    </message>
    <message>
        <source>通讯阈值(230400)</source>
        <translation>ComThreshold(230400)</translation>
    </message>
    <message>
        <source>上电阈值调整</source>
        <translation>PwrOnUpThresholdAdj</translation>
    </message>
    <message>
        <source>通讯阈值(115200)</source>
        <translation>ComThreshold(115200)</translation>
    </message>
    <message>
        <source>下行通讯阈值</source>
        <translation>ComThreshold</translation>
    </message>
    <message>
        <source>老化次数</source>
        <translation>Ageing Times</translation>
    </message>
    <message>
        <source> 老化时间</source>
        <translation> AgeingTime</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>逆时针</source>
        <translation>Counterclockwise</translation>
    </message>
    <message>
        <source>顺时针</source>
        <translation>Clockwise</translation>
    </message>
    <message>
        <source>自动调速开关</source>
        <translation>AutoSPD</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>默认转速</source>
        <translation>DefaultSPD</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>SerialNumber</translation>
    </message>
    <message>
        <source>低功耗开关</source>
        <translation>LowPWR</translation>
    </message>
    <message>
        <source>工作下行阈值</source>
        <translation>WorkTHR</translation>
    </message>
    <message>
        <source>电机默认旋转方向</source>
        <translation>MotorDIR</translation>
    </message>
    <message>
        <source> 工作AD值</source>
        <translation> WorkAD</translation>
    </message>
    <message>
        <source>默认采样频率</source>
        <translation>SampleRate</translation>
    </message>
    <message>
        <source>升级AD值</source>
        <translation>IspAD</translation>
    </message>
    <message>
        <source>扫描 </source>
        <translation>ScanModel </translation>
    </message>
    <message>
        <source>连续扫描</source>
        <translation>Continuous</translation>
    </message>
    <message>
        <source>间断扫描</source>
        <translation>Intermittent</translation>
    </message>
    <message>
        <source>电机启动脉宽</source>
        <translation>MotorPUL</translation>
    </message>
    <message>
        <source> 升级阈值</source>
        <translation> IspTHR</translation>
    </message>
    <message>
        <source>电机启动AD值</source>
        <translation>MotorAD</translation>
    </message>
    <message>
        <source>待机电压</source>
        <translation>StandbyVoltage</translation>
    </message>
    <message>
        <source> 最大负载电压</source>
        <translation> MaxLoadVoltage</translation>
    </message>
    <message>
        <source>在线</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>擦除</source>
        <translation>Erase</translation>
    </message>
    <message>
        <source>检测更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>连接雷达失败</source>
        <translation>Failed to connect lidar</translation>
    </message>
    <message>
        <source>升级过程中， 如果没有提示断电， 请勿断电</source>
        <translation>During the upgrade, if there is no power off, do not power off</translation>
    </message>
    <message>
        <source>当前雷达端口不支持升级， 请换到另外一个端口后再升级</source>
        <translation>The current lidar port does not support upgrade,please change to another port and then upgrade</translation>
    </message>
    <message>
        <source>请选择离线升级固件</source>
        <translation>Please select to upgrade firmware offline</translation>
    </message>
    <message>
        <source>采集未能及时停止，请断开连接后重试</source>
        <translation>The acquisition did not stop in time; disconnect and try again</translation>
    </message>
    <message>
        <source>无法获取固件列表</source>
        <translation>Cannot fetch the firmware list</translation>
    </message>
    <message>
        <source>%1：此功能暂不可用</source>
        <translation>%1: not available yet</translation>
    </message>
    <message>
        <source>读取模组参数</source>
        <translation>Reading the module parameters</translation>
    </message>
    <message>
        <source>读取底座参数</source>
        <translation>Reading the base parameters</translation>
    </message>
    <message>
        <source>保存底座参数</source>
        <translation>Saving the base parameters</translation>
    </message>
    <message>
        <source>电压检测</source>
        <comment>operation</comment>
        <translation>Voltage check</translation>
    </message>
    <message>
        <source>固件升级</source>
        <comment>operation</comment>
        <translation>Firmware upgrade</translation>
    </message>
    <message>
        <source>选择固件文件</source>
        <translation>Choosing a firmware file</translation>
    </message>
    <message>
        <source>固件列表</source>
        <translation>Reading the firmware list</translation>
    </message>
    <message>
        <source>角度校准</source>
        <translation>Zero-angle calibration</translation>
    </message>
</context>
</TS>
